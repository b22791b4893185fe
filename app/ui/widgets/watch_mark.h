// The watch mark lives with the app state, where the TV screens reach it too.
#pragma once

#include "state/watch_mark.h"
