// Whether the vector kernel may run: built in, and an AVX2 processor whose
// system saves the AVX registers (__builtin_cpu_supports checks both). The
// answer is libgcc's, read on every call: no state of our own, and no
// guarded static, whose first use allocates under mingw-w64.
#include "engine/vector_kernel.h"

namespace zvk {

bool VectorKernelAvailable() {
#if ZVK_FAST_PATH
  __builtin_cpu_init();  // returns at once once the model is known
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

}  // namespace zvk
