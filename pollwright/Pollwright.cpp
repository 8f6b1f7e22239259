#include "pollwright/Pollwright.h"
