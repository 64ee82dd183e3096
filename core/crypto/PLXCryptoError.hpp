#pragma once
// The cryptography errors live beside the random source they also describe.
#include "base/PLXCryptoError.hpp"
