#pragma once

#include <string>
#include <string_view>

// A text as a JSON string, quotes included: the one escaping of the app's JSON writer and of the
// `orbelle` command, which loads no Qt and so includes this alone. Quote, backslash and the control
// characters are escaped (the short forms where JSON has them, \u00XX in lower case otherwise);
// forward slashes and non-ASCII bytes are written as they are.
namespace Json {

inline void appendJsonString(std::string &out, std::string_view utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

} // namespace Json
