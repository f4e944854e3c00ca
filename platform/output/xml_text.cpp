/*
 * Escapes text in a single pass, so the entities it writes aren't escaped again.
 */
#include "xml_text.h"

namespace velmora {

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Apostrophes pass through unchanged, so attribute values need double quotes.
        default: out += c;
        }
    }
    return out;
}

}  // namespace velmora
