/* The least a status command can do: connect to the service's socket, send each request given
 * on the command line (one JSON object with its reqId) and read lines until the reply with that
 * reqId has come, one request after the other, and print one line. The reference beside which
 * the command line's `tarnwick status` is timed: the same requests, none of the toolkit.
 *
 * Usage: bench_status_reference SOCKET REQID=JSON [REQID=JSON ...]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static char buffer[1 << 20];
static size_t filled;

/* Reads until the reply to request `id` (a line with "reqId":"<id>") is in the buffer; drops
 * the lines before it, events included. */
static int read_reply(int fd, const char* id) {
    char key[96];
    snprintf(key, sizeof key, "\"reqId\":\"%s\"", id);
    for (;;) {
        char* start = buffer;
        char* end;
        while ((end = memchr(start, '\n', filled - (size_t)(start - buffer))) != NULL) {
            *end = '\0';
            const int found = strstr(start, key) != NULL;
            start = end + 1;
            if (found) {
                filled -= (size_t)(start - buffer);
                memmove(buffer, start, filled);
                return 0;
            }
        }
        filled -= (size_t)(start - buffer);
        memmove(buffer, start, filled);
        if (filled == sizeof buffer)
            filled = 0; /* a line longer than the buffer: not a reply this program waits for */
        const ssize_t n = read(fd, buffer + filled, sizeof buffer - filled);
        if (n <= 0)
            return -1;
        filled += (size_t)n;
    }
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s SOCKET REQID=JSON...\n", argv[0]);
        return 2;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        perror("connect");
        return 3;
    }
    for (int i = 2; i < argc; ++i) {
        char* json = strchr(argv[i], '=');
        if (!json)
            return 2;
        *json++ = '\0';
        const size_t length = strlen(json);
        if (write(fd, json, length) != (ssize_t)length || write(fd, "\n", 1) != 1 || read_reply(fd, argv[i]) != 0) {
            fprintf(stderr, "request %s failed\n", argv[i]);
            return 1;
        }
    }
    printf("%d replies\n", argc - 2);
    close(fd);
    return 0;
}
