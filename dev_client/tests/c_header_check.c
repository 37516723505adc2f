/* A C program using the client library through its public header: every call
 * refuses with 1 before Init, without connecting. */
#include <stdio.h>

#include "dev_client/tarmin_overlay_dev.h"

int main(void) {
    HandsStatus hands = {false, HANDS_REPRESENTATION_GHOST, {0, 0, 0}};
    KeyboardStatus* keyboard = NULL;
    int32_t results[6];
    int failures = 0;
    int i;

    results[0] = SetKeyboardVisibility(true);
    results[1] = SetHandsVisibility(false);
    results[2] = SetHandsRepresentationMode(HANDS_REPRESENTATION_BLUE);
    results[3] = SetHandsColor(HANDS_REPRESENTATION_SEETHRU, 255, 0, 0);
    results[4] = GetKeyboardStatus(keyboard);
    results[5] = GetHandsStatus(&hands);
    for (i = 0; i < 6; ++i) {
        if (results[i] != 1) {
            printf("call %d returned %d, expected 1\n", i, (int)results[i]);
            ++failures;
        }
    }
    /* Init and Shutdown exist with these types too. */
    {
        int32_t (*init)(void) = Init;
        int32_t (*shutdown)(void) = Shutdown;
        if (init == NULL || shutdown == NULL) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
