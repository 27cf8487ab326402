#pragma once
// The base formats of the running program live in the application model.
#include "app/model/MainBaseFormats.h"
