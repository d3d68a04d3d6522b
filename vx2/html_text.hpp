// Text placed in the HTML pages vx2 writes (vx2 report, the index page of
// vx2 reduce): markup characters as character references; other bytes
// (UTF-8) as they are.
#pragma once
#include <string>
#include <string_view>

namespace vx2 {

// Appends text for an element or an attribute. Control characters become
// U+FFFD, so that a name holding one shows it; with keep_lines, line
// breaks and tabs stay (message text in <pre>).
inline void append_html(std::string& out, std::string_view text, bool keep_lines = false) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: {
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        const bool line = c == '\n' || c == '\t' || c == '\r';
        if (control && !(keep_lines && line))
          out += "&#xFFFD;";
        else
          out += c;
      }
    }
  }
}

}  // namespace vx2
