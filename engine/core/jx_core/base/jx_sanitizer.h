// JX_SANITIZED is 1 in builds under the address or thread sanitizer, with
// either compiler: code that reads whole words past a text's end (safe within
// a page, but not byte-exact) reads byte by byte there, and the heap keeps
// its lock.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define JX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define JX_SANITIZED 1
#endif
#endif
#ifndef JX_SANITIZED
#define JX_SANITIZED 0
#endif
