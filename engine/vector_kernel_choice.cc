// Whether the vector kernel may run: built in, and an AVX2 processor. The
// processor is asked once; __builtin_cpu_supports also checks that the
// system saves the AVX registers.
#include "engine/vector_kernel.h"

namespace zvk {

bool VectorKernelAvailable() {
#if ZVK_FAST_PATH
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
#else
  return false;
#endif
}

}  // namespace zvk
