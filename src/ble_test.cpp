#include "ble.h"

#include <gtest/gtest.h>
