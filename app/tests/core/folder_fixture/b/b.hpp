#pragma once

#include "app/core/a/a.hpp"
