/*
 * Hands an attribute change straight to the program's DOS services.
 */
#include "trasko/copy/set_attr.h"

#include "trasko/program.h"

namespace trasko {

bool set_attr(Program& program, std::string_view path, uint8_t attribute) {
  return program.dos().set_attributes(path, attribute);
}

}  // namespace trasko
