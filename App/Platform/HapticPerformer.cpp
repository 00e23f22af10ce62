#include "App/Platform/HapticPerformer.h"
