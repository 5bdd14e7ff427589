// A reader that reaches up into playback: what the layering check must refuse.
#include "playback/Player.h"
