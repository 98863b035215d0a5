#pragma once

// An include down the layers is allowed.
#include "vfs/Planted.h"
