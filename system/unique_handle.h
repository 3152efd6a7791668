// UniqueHandle: a move-only owner of one Windows handle, closed exactly once.
// The traits name the handle type, the value an empty owner holds, which
// values are handles at all (for kernel handles neither null nor
// INVALID_HANDLE_VALUE: Windows' calls fail with either) and the close
// function (the product's kinds close in unique_handle_win.cpp).
#pragma once

#include <windows.h>

#include <utility>

namespace quillet {

template <typename Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;

  UniqueHandle() = default;
  explicit UniqueHandle(Type value) : value_(value) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Type get() const { return value_; }
  explicit operator bool() const { return Valid(value_); }

  // For a call that hands its handle back through a pointer: the owner
  // closes what it held and takes what the call writes, so the handle is
  // never held raw, e.g. OpenProcessToken(process, TOKEN_QUERY, token.out()).
  Type* out() {
    reset();
    return &value_;
  }

  Type release() { return std::exchange(value_, Traits::Invalid()); }
  void reset(Type value = Traits::Invalid()) {
    Type old = std::exchange(value_, value);
    if (Valid(old)) Traits::Close(old);
  }

 private:
  static bool Valid(Type value) {
    if constexpr (HasOwnValidity<Traits>(0)) {
      return Traits::Valid(value);
    } else {
      return value != Traits::Invalid();
    }
  }
  // Whether the traits name their own rule (Traits::Valid).
  template <typename T>
  static constexpr auto HasOwnValidity(int) -> decltype(T::Valid(T::Invalid()), bool()) {
    return true;
  }
  template <typename T>
  static constexpr bool HasOwnValidity(...) {
    return false;
  }

  Type value_ = Traits::Invalid();
};

// Every kernel handle: files (CreateFileW fails with INVALID_HANDLE_VALUE),
// events, processes, threads (their calls fail with null). The process's
// pseudo-handle is never owned.
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static bool Valid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h);
};
struct HKeyTraits {
  using Type = HKEY;
  static Type Invalid() { return nullptr; }
  static void Close(Type h);
};
struct ModuleTraits {
  using Type = HMODULE;
  static Type Invalid() { return nullptr; }
  static void Close(Type h);
};
struct LocalTraits {
  using Type = HLOCAL;
  static Type Invalid() { return nullptr; }
  static void Close(Type h);
};
struct CoTaskMemTraits {
  using Type = void*;
  static Type Invalid() { return nullptr; }
  static void Close(Type p);
};
struct WindowTraits {
  using Type = HWND;
  static Type Invalid() { return nullptr; }
  static void Close(Type h);
};

// FindFirstFileW's search: INVALID_HANDLE_VALUE on failure, FindClose.
struct FindTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h);
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueFileHandle = UniqueKernelHandle;
using UniqueFind = UniqueHandle<FindTraits>;
using UniqueHKey = UniqueHandle<HKeyTraits>;
using UniqueModule = UniqueHandle<ModuleTraits>;
using UniqueLocal = UniqueHandle<LocalTraits>;
using UniqueCoTaskMem = UniqueHandle<CoTaskMemTraits>;
using UniqueWindow = UniqueHandle<WindowTraits>;

}  // namespace quillet
