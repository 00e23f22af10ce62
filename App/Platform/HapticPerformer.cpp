#include "App/Platform/HapticPerformer.h"

HapticPerformer &HapticPerformer::standard()
{
    static HapticPerformer performer;
    return performer;
}
