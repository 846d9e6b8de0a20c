#include "platform/codec.h"
