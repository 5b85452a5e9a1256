// zvk_batch_corpus DIR COUNT SECONDS [--no-broken]: writes the batch tests'
// corpus, for the Python tests and the corpus benchmark; prints each file's
// relative path and kind.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tests/tools/batch_corpus.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--no-broken")) {
    std::fprintf(stderr, "usage: zvk_batch_corpus DIR COUNT SECONDS [--no-broken]\n");
    return 2;
  }
  try {
    const auto files =
        zvk_test::WriteCorpus(argv[1], std::atoi(argv[2]), std::atof(argv[3]), argc == 4);
    static const char* const kKinds[] = {"good", "truncated", "cut", "not-audio", "empty"};
    for (const auto& file : files) {
      std::printf("%s\t%s\n", file.path.c_str(), kKinds[static_cast<int>(file.kind)]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zvk_batch_corpus: %s\n", error.what());
    return 1;
  }
  return 0;
}
