// Build-time tool: turns a file into a C++ constant, optionally Brotli-compressed or with @NAME@ tokens filled in.
//
//   trelmark-embed OUT.cpp SYMBOL INPUT [--brotli] [--vars VARS]
//   trelmark-embed --header OUT.h VARS        (writes the names as C++ constants)
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads an input file whole, runs it through the options given and writes it as C++ source that
// defines a string_view over a char array; with --header it turns a NAME=value file into
// string_view constants instead. The content stays one string from step to step, so an option
// works on the result of the one before it. The helpers end the process with status 1 on failure,
// so their callers check no results. The output is opened last, so a failure in an earlier step
// leaves an existing one untouched.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "trelmark-embed: cannot read " << path << "\n";
    std::exit(1);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// VARS file: one NAME=value per line; blank lines and lines starting with '#' are skipped.
std::map<std::string, std::string> read_vars(const std::string& path) {
  std::map<std::string, std::string> vars;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' splits the line, so A=b=c gives A the value b=c. Nothing is trimmed, and
    // a name given twice keeps its last value.
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    vars[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return vars;
}

// Tells a likely misspelt token from an ordinary '@' in the text: PAGE_2 counts as a name, while
// anything with a space or a lower-case letter is left alone.
bool is_token_name(const std::string& name) {
  if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Fills every @NAME@ token; a token naming no variable is a fault of the script, reported with its line (a page
// would otherwise meet the raw token at run time).
std::string substitute(const std::string& text, const std::map<std::string, std::string>& vars,
                       const std::string& input_path) {
  std::string out;
  out.reserve(text.size());
  int unknown = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '@') {
      auto end = text.find('@', i + 1);
      if (end != std::string::npos) {
        std::string name = text.substr(i + 1, end - i - 1);
        // The lookup comes before the name test, so a variable is filled in however its name is
        // spelt.
        auto it = vars.find(name);
        if (it != vars.end()) {
          out += it->second;
          // Goes on after the closing '@'. The inserted value is not scanned, so a token inside it
          // stays as it is.
          i = end + 1;
          continue;
        }
        if (is_token_name(name)) {
          std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + i, '\n'));
          std::cerr << input_path << ":" << line << ": unknown page name @" << name
                    << "@ (not in the names file)\n";
          // Counted instead of ending here, so that one run reports every unknown token.
          ++unknown;
        }
      }
    }
    // Copies this one character only, so the '@' that closed a rejected name can still open a
    // token: with X defined, a@b@X@ becomes a@b followed by the value of X.
    out += text[i++];
  }
  if (unknown > 0) std::exit(1);
  return out;
}

std::string brotli(const std::string& in) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(in.size()) + 64);
  // Goes in as the buffer's capacity and comes back as the compressed length, to which the result
  // is cut.
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_TEXT, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &out_size, out.data())) {
    std::cerr << "trelmark-embed: brotli failed\n";
    std::exit(1);
  }
  return std::string(reinterpret_cast<const char*>(out.data()), out_size);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    std::cerr << "trelmark-embed: cannot write " << path << "\n";
    std::exit(1);
  }
}

std::string cpp_string(const std::string& value) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up take the escape branch and print as three digits: 0xE9
  // becomes \351.
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      // Octal because such an escape ends after three digits; a hex escape would also swallow any
      // hex digits that follow it in the value.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--header") {
    std::ostringstream h;
    h << "// Generated from " << args[2] << ": page-visible names shared by C++ and the page scripts.\n"
      << "#pragma once\n#include <string_view>\nnamespace trelmark::names {\n";
    for (auto& [name, value] : read_vars(args[2]))
      h << "inline constexpr std::string_view " << name << " = " << cpp_string(value) << ";\n";
    h << "}  // namespace trelmark::names\n";
    write_file(args[1], h.str());
    return 0;
  }
  if (args.size() < 3) {
    std::cerr << "usage: trelmark-embed OUT.cpp SYMBOL INPUT [--brotli] [--vars VARS]\n";
    return 2;
  }
  std::string content = read_file(args[2]);
  // Options apply in the order given: --vars has to precede --brotli, or it would look for tokens
  // in compressed bytes.
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--brotli") {
      content = brotli(content);
    } else if (args[i] == "--vars" && i + 1 < args.size()) {
      content = substitute(content, read_vars(args[i + 1]), args[2]);
      ++i;
    }
  }
  std::ostringstream cpp;
  cpp << "// Generated from " << args[2] << ".\n#include <string_view>\nnamespace trelmark::embedded {\n"
      << "namespace {\nconst char data[] = {";
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (i % 16 == 0) cpp << "\n";
    char buf[8];
    std::snprintf(buf, sizeof buf, "'\\x%02x',", static_cast<unsigned char>(content[i]));
    cpp << buf;
  }
  // The closing 0 keeps the array non-empty for an empty input and is not counted in the view. The
  // length is written out because the data may hold zero bytes. The extern declaration gives the
  // constant external linkage, which a const at namespace scope otherwise lacks.
  cpp << "0};\n}  // namespace\nextern const std::string_view " << args[1] << ";\nconst std::string_view " << args[1]
      << "(data, " << content.size() << ");\n}  // namespace trelmark::embedded\n";
  write_file(args[0], cpp.str());
  return 0;
}
