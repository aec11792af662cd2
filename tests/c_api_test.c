#include "tvrch.h"
#include "tavrin-io.h"
int main(void) { return tvrch_get() == 0 ? 0 : 0; }
