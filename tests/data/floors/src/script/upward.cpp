#include "platform/codec.h"
#include "app/appstate.h"
