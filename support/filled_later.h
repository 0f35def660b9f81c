// Vectors whose new elements are left for the caller to write: for the large
// work arrays that a loop on the thread pool writes whole right after they
// are made.
//
// resize() (and the count constructor) of a std::vector value-initialises
// every new element: for an int or a plain record that is a memset of the
// whole array on the calling thread, which also takes every page's first-touch
// fault there, while the threads of the pool wait. FilledLater<T> leaves new
// elements of such types default-initialised (indeterminate): their pages are
// first touched by the loop that writes them, side by side. Elements given a
// value (resize(n, value), assign, push_back) get it as usual.
//
// Contract: every element is written before it is read. Use it only where a
// loop is known to write each element, and keep std::vector elsewhere.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T>
struct FillLaterAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = FillLaterAllocator<U>;
  };
  FillLaterAllocator() = default;
  template <typename U>
  FillLaterAllocator(const FillLaterAllocator<U>&) noexcept {}

  // Value-initialisation without arguments becomes default-initialisation.
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using FilledLater = std::vector<T, FillLaterAllocator<T>>;
