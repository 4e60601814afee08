#pragma once

#include "base/refusal.h"
#include "dos/result.h"

namespace dos {

using base::Refusal;

}  // namespace dos
