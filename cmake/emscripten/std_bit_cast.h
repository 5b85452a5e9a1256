// emscripten 3.1.6's libc++ has <bit> without std::bit_cast; clang's builtin
// is the same operation (constexpr, same-size trivially copyable types).
// Forced into every C++ file of the WebAssembly build by the toolchain.
#pragma once

#ifdef __cplusplus
#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
#endif
