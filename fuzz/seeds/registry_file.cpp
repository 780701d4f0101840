// Seeds of fuzz_registry_file: registry texts as the service writes them
// (keys with classes and values, escapes of every kind) and damaged ones
// (unterminated texts, bad escapes, lines of other words, CR LF ends).
#include <string>
#include <vector>

#include "platform/registry_file.h"
#include "seed_file.h"

namespace {

void Text(const std::string& dir, const char* name, const std::string& text) {
  qpz::seeds::WriteSeed(dir, name, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  qpz::plat::RegistryContents c;
  bool created = false;
  auto& app = c.Make("HKEY_LOCAL_MACHINE\\Software\\Example\\App", &created);
  app.className = " ";
  qpz::plat::SetValue(app, "DisplayName", "Example 1.0");
  qpz::plat::SetValue(app, "Path \"quoted\"", std::string("c:\\x\ttab\nnew \x01\x7F\xE4", 17));
  auto& user = c.Make("HKEY_CURRENT_USER\\Software\\Example", &created);
  qpz::plat::SetValue(user, "", "empty name");
  Text(dir, "written", qpz::plat::FormatRegistry(c));
  Text(dir, "damaged",
       "garbage\nkey \"R\\\\K\"\nvalue \"a\" \"1\"\nvalue \"b\" \"unterminated\nvalue \"c\"\nkey \"\"\n"
       "value \"d\" \"4\"\nkey \"R\\\\L\"\nvalue \"e\" \"\\x4\"\nclass \"\\xZZ\"\n");
  Text(dir, "crlf", "key \"A\\\\b\"\r\nclass \"c\"\r\nvalue \"n\" \"v\"\r\nkey \"a\\\\B\\\\c\"\r\nvalue \"N\" \"w\"\r\n");
  return 0;
}
