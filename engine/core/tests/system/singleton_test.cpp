/*
 * Exercises three ways of keeping one instance of a class reachable through static calls. One kind
 * is published by its own constructor, one does the same on top of an existing base class, and one
 * is built by the first GetInstance. The published pointer is shared static state, so each test
 * destroys what it created before it ends.
 */
#include "jx_core/system/jx_singleton.h"

#include <gtest/gtest.h>

namespace
{

class CManager : public CKSingleton<CManager>
{
public:
    explicit CManager(int v) : m_Value(v) {}
    int m_Value;
};

class CBaseInterface
{
public:
    virtual ~CBaseInterface() {}
    virtual int Kind() const { return 0; }
};

class CResourceLike : public CKSingletonParent<CResourceLike, CBaseInterface>
{
public:
    int Kind() const override { return 7; }
};

class CFactory : public CKAutoSingleton<CFactory>
{
public:
    CFactory() { ++s_Constructed; }
    ~CFactory() override { ++s_Destroyed; }
    static int s_Constructed;
    static int s_Destroyed;
};
int CFactory::s_Constructed = 0;
int CFactory::s_Destroyed = 0;

} // namespace

TEST(Singleton, ConstructionPublishesAndDestructionClears)
{
    EXPECT_EQ(CManager::GetInstance(), nullptr);
    EXPECT_FALSE(CManager::HasInstance());
    {
        CManager m(3);
        EXPECT_EQ(CManager::GetInstance(), &m);
        EXPECT_EQ(CManager::GetInstance()->m_Value, 3);
        // A second instance does not replace the first, and its destruction
        // leaves the first published.
        {
            CManager second(4);
            EXPECT_EQ(CManager::GetInstance(), &m);
        }
        EXPECT_EQ(CManager::GetInstance(), &m);
    }
    EXPECT_EQ(CManager::GetInstance(), nullptr);

    // The result of new can be dropped because construction publishes the object; DestroyInstance
    // finds it through that pointer.
    new CManager(5);
    ASSERT_TRUE(CManager::HasInstance());
    CManager::DestroyInstance();
    EXPECT_EQ(CManager::GetInstance(), nullptr);
    CManager::DestroyInstance(); // with no instance: stays null
    EXPECT_EQ(CManager::GetInstance(), nullptr);
}

TEST(Singleton, ParentSitsOverABaseClass)
{
    EXPECT_EQ(CResourceLike::GetInstance(), nullptr);
    CBaseInterface* base = new CResourceLike;
    EXPECT_EQ(CResourceLike::GetInstance(), base);
    EXPECT_EQ(CResourceLike::GetInstance()->Kind(), 7);
    delete base; // through the base's virtual destructor
    EXPECT_EQ(CResourceLike::GetInstance(), nullptr);
}

TEST(Singleton, AutoSingletonIsCreatedOnFirstUseOnce)
{
    // The counters are static and outlive the instances, so they are zeroed for a repeated run in
    // the same process.
    CFactory::s_Constructed = CFactory::s_Destroyed = 0;
    EXPECT_FALSE(CFactory::HasInstance());
    CFactory* a = CFactory::GetInstance();
    CFactory* b = CFactory::GetInstance();
    EXPECT_EQ(a, b);
    EXPECT_EQ(CFactory::s_Constructed, 1);
    CFactory::DestroyInstance();
    EXPECT_EQ(CFactory::s_Destroyed, 1);
    EXPECT_FALSE(CFactory::HasInstance());
    // GetInstance after a destroy builds a second object, taking the count from 1 to 2, so it
    // needs its own DestroyInstance.
    EXPECT_NE(CFactory::GetInstance(), nullptr);
    EXPECT_EQ(CFactory::s_Constructed, 2);
    CFactory::DestroyInstance();
}
