#pragma once

#include "base/ascii.h"

namespace dos {

using base::ascii_upper;
using base::ascii_upper_text;

}  // namespace dos
