// CKStringMap: a CKHashMap whose values are engine strings. A new node's value
// is an empty string; clearing or releasing the map releases every value.
#pragma once

#include "jx_core/collection/jx_collection_hash_map.h"

#if __has_include("jx_core/string/jx_string.h")
#include "jx_core/string/jx_string.h"

template <class K = u32> class CKStringMap : public CKHashMap<K, CKStr>
{
public:
    CKStringMap() = default;
    CKStringMap(u32 size, u32 maximum) : CKHashMap<K, CKStr>(size, maximum) {}
};
#endif
