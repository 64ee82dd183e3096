#pragma once
// The session's fakes live in tests/support with the other seams' fakes.
#include "support/SessionFakes.hpp"
