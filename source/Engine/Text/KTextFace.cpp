/*
 * Defines the one shared localization setting, which starts at 0.
 */
#include "Engine/Text/KTextFace.h"

int localizationCharset = 0;
