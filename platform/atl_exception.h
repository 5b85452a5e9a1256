// The exception thrown when the instance lock cannot be initialised. It
// carries a 32-bit failure code and, like its Windows model, does not
// derive from std::exception.
#pragma once

#include <cstdint>

class CAtlException {
 public:
  explicit CAtlException(std::int32_t code) noexcept : m_hr(code) {}
  operator std::int32_t() const noexcept { return m_hr; }

  std::int32_t m_hr;
};
