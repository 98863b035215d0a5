#pragma once

// Planted for the layer check's own test: the core with the web engine's headers.
#include <QJsonObject>
#include <QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include "dashboard/Window.h"
