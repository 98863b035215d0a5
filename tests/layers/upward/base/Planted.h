#pragma once

// Planted for the layer check's own test: the Qt-free base with a Qt header.
#include <QString>
#include <string>
