// Pellory's backup files from the command line, for the interoperability test
// (backup_interop.py): the document text goes in on standard input and comes out on standard
// output, byte for byte.
//   backup_tool export PATH PASSPHRASE < text
//   backup_tool import PATH PASSPHRASE > text
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "backup.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s export|import PATH PASSPHRASE\n", argv[0]);
    return 2;
  }
  if (std::strcmp(argv[1], "export") == 0) {
    const std::string text{std::istreambuf_iterator<char>(std::cin), {}};
    auto done = pellory::backup::backup_export(argv[2], argv[3], text);
    if (!done) std::fprintf(stderr, "%s\n", done.error().c_str());
    return done ? 0 : 1;
  }
  if (std::strcmp(argv[1], "import") == 0) {
    auto text = pellory::backup::backup_import(argv[2], argv[3]);
    if (!text) {
      std::fprintf(stderr, "%s\n", text.error().c_str());
      return 1;
    }
    std::fwrite(text.value().data(), 1, text.value().size(), stdout);
    return 0;
  }
  std::fprintf(stderr, "unknown action %s\n", argv[1]);
  return 2;
}
