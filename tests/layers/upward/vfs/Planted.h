#pragma once

// Planted for the layer check's own test: a lower layer that reaches up.
#include "commands/Shared.h"
#include "platform/Lower.h"
