#pragma once
// The record wipe lives with the model it walks; this name stays for the store.
#include "model/VaultItemWipe.hpp"
