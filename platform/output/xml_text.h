// Text in the SVG charts the program and the tools write: titles, names and
// labels go into XML, where a few characters must be written as entities.
#pragma once

#include <string>

namespace velmora {

// `text` with &, <, > and " written as entities, for XML text and attributes.
std::string xmlEscaped(const std::string& text);

}  // namespace velmora
