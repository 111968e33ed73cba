#pragma once

#include "app/core/b/b.hpp"
