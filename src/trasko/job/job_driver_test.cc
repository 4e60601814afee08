#include "trasko/job/job_driver.h"

#include <gtest/gtest.h>
