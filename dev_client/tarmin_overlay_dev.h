/*
 * TarminOverlay_Dev_DLL: the developer client of the keyboard overlay.
 *
 * Each function makes one exchange with the overlay's control API on this
 * machine (127.0.0.1, port 58960): it opens a websocket connection, sends one
 * request, reads the one reply, closes the connection and returns a result
 * code. Nothing stays open between calls and the library runs no thread of its
 * own; a call blocks its caller until the exchange ends (at most about 5 s to
 * connect, 5 s for the reply and 5 s for the closing handshake).
 *
 * Results: 0 success, 2 no reply (the overlay is not running, or did not
 * answer in time); 1 "Init has not succeeded" for every function but Init and
 * Shutdown; the other codes are listed with each function. "Any other
 * failure" includes an error on the overlay's side (it could not save its
 * settings) and a reply that could not be read (longer than 64 KiB, or not
 * the overlay's form).
 *
 * Thread rules: any thread may call any function; calls on different threads
 * make independent exchanges.
 *
 * This header can be included from C and from C++. KeyboardStatus holds a
 * std::string, so GetKeyboardStatus can only be used from C++ built with the
 * same compiler and standard library as this library; from C the record is an
 * incomplete type.
 */
#ifndef TARMIN_OVERLAY_DEV_H
#define TARMIN_OVERLAY_DEV_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>
#else
#include <stdbool.h>
#endif

#define TARMIN_DEV_EXPORT __attribute__((visibility("default")))

/* The library's numbering of the hands representation modes; the overlay
 * engine numbers them differently, only the names cross the API. */
typedef int32_t HandsRepresentationMode;
enum {
    HANDS_REPRESENTATION_GHOST = 0,
    HANDS_REPRESENTATION_SEETHRU = 1,
    HANDS_REPRESENTATION_BLUE = 2
};

#ifdef __cplusplus
struct KeyboardStatus {
    bool visible;
    /* Serial number of the tracked device paired with the keyboard; "" when
     * none is paired. */
    std::string paired_tracker_id;
};
#else
typedef struct KeyboardStatus KeyboardStatus;
#endif

typedef struct HandsStatus {
    bool visible;
    HandsRepresentationMode mode; /* the current mode */
    int32_t color[3];             /* red, green, blue of the current mode, as the
                                   * overlay reports them (0..255 unless its
                                   * settings file holds others) */
} HandsStatus;

#ifdef __cplusplus
extern "C" {
#endif

/* Announces this client. 0 done (the library is then initialised), 1 the
 * overlay could not read the request, 2 no reply, 3 any other failure. */
TARMIN_DEV_EXPORT int32_t Init(void);
/* Ends this client's session; needs no Init. 0 done (the library is then no
 * longer initialised), 1, 2, 3 as for Init. */
TARMIN_DEV_EXPORT int32_t Shutdown(void);

/* 0 done, 1 not initialised, 2 no reply, 3 any other failure, 4 the overlay
 * rejected the request. */
TARMIN_DEV_EXPORT int32_t SetKeyboardVisibility(bool visible);
TARMIN_DEV_EXPORT int32_t SetHandsVisibility(bool visible);

/* 0 done, 1 not initialised, 2 no reply, 3 mode not one of the three or a
 * colour value outside 0..255, 4 any other failure, 5 the overlay rejected
 * the request. */
TARMIN_DEV_EXPORT int32_t SetHandsRepresentationMode(int32_t mode);
/* Sets the colour of the given mode (not necessarily the current one). */
TARMIN_DEV_EXPORT int32_t SetHandsColor(int32_t mode, int32_t r, int32_t g, int32_t b);

/* Fill the caller's record. 0 done, 1 not initialised, 2 no reply, 3 any
 * other failure (the record may then be partly written), 4 null record, 5 the
 * overlay rejected the request. */
TARMIN_DEV_EXPORT int32_t GetKeyboardStatus(KeyboardStatus* status);
TARMIN_DEV_EXPORT int32_t GetHandsStatus(HandsStatus* status);

#ifdef __cplusplus
}
#endif

#endif /* TARMIN_OVERLAY_DEV_H */
