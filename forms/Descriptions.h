// The four window descriptions, embedded in the program when it is built.
#pragma once

#include <vector>

#include "ui/description.h"

const std::vector<ui::DescriptionResource>& EmbeddedDescriptions();
