/* A screen reader's reading, reduced: walks the accessibility tree of one
 * process over AT-SPI, again and again, asking each object its name, role,
 * states and children, until its standard input closes.
 *   pelisk_atspi_walker PID    prints "found" once the process is on the bus,
 *                              and "walks N" at the end                       */
#include <atspi/atspi.h>

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void walk(AtspiAccessible* node, int depth) {
    if (!node || depth > 64) return;
    GError* error = NULL;
    gchar* name = atspi_accessible_get_name(node, &error);
    g_clear_error(&error);
    g_free(name);
    (void)atspi_accessible_get_role(node, &error);
    g_clear_error(&error);
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (states) g_object_unref(states);
    const gint count = atspi_accessible_get_child_count(node, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        g_clear_error(&error);
        walk(child, depth + 1);
        if (child) g_object_unref(child);
    }
}

static AtspiAccessible* findProcess(int pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = NULL;
    GError* error = NULL;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        g_clear_error(&error);
        if (!app) continue;
        if ((int)atspi_accessible_get_process_id(app, &error) == pid)
            found = app;
        else
            g_object_unref(app);
        g_clear_error(&error);
    }
    g_object_unref(desktop);
    return found;
}

static int inputClosed(void) {
    struct pollfd in = {0, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) return 0;
    char buffer[64];
    return read(0, buffer, sizeof buffer) <= 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: pelisk_atspi_walker PID\n");
        return 2;
    }
    const int pid = atoi(argv[1]);
    if (atspi_init() < 0) {
        fprintf(stderr, "pelisk_atspi_walker: no accessibility bus\n");
        return 1;
    }
    long walks = 0;
    int announced = 0;
    while (!inputClosed()) {
        AtspiAccessible* app = findProcess(pid);
        if (!app) {
            usleep(20000);
            continue;
        }
        if (!announced) {
            printf("found\n");
            fflush(stdout);
            announced = 1;
        }
        atspi_accessible_clear_cache(app);
        walk(app, 0);
        g_object_unref(app);
        ++walks;
    }
    printf("walks %ld\n", walks);
    fflush(stdout);
    return 0;
}
