#pragma once

// The dashboard holds the web engine: its includes of it are allowed.
#include <QWebEngineView>
#include "main/Planted.h"
