// CKList: a singly linked list; new items are appended behind the tail. Nodes
// are allocated (16-byte aligned) from the calling thread's current allocator
// and freed through their owner.
#pragma once

#include "jx_core/collection/jx_collection_storage.h"

#include <iterator>

// Every append runs the same path: NewNode supplies raw memory, the item is constructed in place,
// and Link hooks the node in and returns the item's address. Nodes are not relocated, so that
// address and iterators stay valid through later appends, until Clear or the destructor. Head and
// tail are both null exactly when the count is 0. Moving a list hands over the whole chain without
// touching the items.
template <class T> class CKList
{
public:
    struct Node
    {
        T m_Item;
        Node* m_Next;
    };

    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = sptr;
        using pointer = T*;
        using reference = T&;

        explicit Iterator(Node* node) : m_Node(node) {}
        T& operator*() const { return m_Node->m_Item; }
        T* operator->() const { return &m_Node->m_Item; }
        // Must not be called on end(), whose node is null.
        Iterator& operator++()
        {
            m_Node = m_Node->m_Next;
            return *this;
        }
        bool operator!=(const Iterator& o) const { return m_Node != o.m_Node; }
        bool operator==(const Iterator& o) const { return m_Node == o.m_Node; }

    private:
        Node* m_Node;
    };

    CKList() : m_Head(nullptr), m_Tail(nullptr), m_Count(0) {}
    ~CKList() { Clear(); }
    CKList(const CKList&) = delete;
    CKList& operator=(const CKList&) = delete;
    CKList(CKList&& other) noexcept : m_Head(other.m_Head), m_Tail(other.m_Tail), m_Count(other.m_Count)
    {
        // The source must let go of the chain, or both destructors would free the same nodes; it
        // is left empty and can take items again.
        other.m_Head = other.m_Tail = nullptr;
        other.m_Count = 0;
    }

    T* PushBack(const T& item)
    {
        Node* n = NewNode();
        new (&n->m_Item) T(item);
        return Link(n);
    }
    T* PushBack(T&& item)
    {
        Node* n = NewNode();
        new (&n->m_Item) T(std::move(item));
        return Link(n);
    }
    T* AddNew()
    {
        Node* n = NewNode();
        new (&n->m_Item) T();
        return Link(n);
    }

    // Walks index nodes from the head; null past the end.
    T* Get(u32 index) const
    {
        Node* n = m_Head;
        // With two items, Get(1) stops at the second node, while Get(2) steps onto null and
        // returns null.
        for (u32 i = 0; n != nullptr && i < index; ++i)
        {
            n = n->m_Next;
        }
        return n != nullptr ? &n->m_Item : nullptr;
    }

    // Frees every node.
    void Clear()
    {
        Node* n = m_Head;
        while (n != nullptr)
        {
            // Read before the node is freed, as the link lives inside it.
            Node* next = n->m_Next;
            n->m_Item.~T();
            KCollection::FreeBytes(n);
            n = next;
        }
        m_Head = m_Tail = nullptr;
        m_Count = 0;
    }

    u32 GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    Node* GetHead() const { return m_Head; }
    Node* GetTail() const { return m_Tail; }

    Iterator begin() const { return Iterator(m_Head); }
    Iterator end() const { return Iterator(nullptr); }

private:
    static Node* NewNode()
    {
        u32 align = alignof(Node) > 16 ? u32(alignof(Node)) : 16u;
        return static_cast<Node*>(KCollection::AllocBytes(sizeof(Node), align));
    }
    T* Link(Node* n)
    {
        // The block from NewNode is not zeroed, so the end of the chain has to be written here.
        n->m_Next = nullptr;
        if (m_Tail != nullptr)
        {
            m_Tail->m_Next = n;
        }
        else
        {
            m_Head = n;
        }
        m_Tail = n;
        ++m_Count;
        return &n->m_Item;
    }

    Node* m_Head;
    Node* m_Tail;
    u32 m_Count;
};
