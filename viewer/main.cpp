// Start-up, the frame loop and the end of the run.
#include "viewer/viewer.h"

#include "display/display.h"
#include "runtime/runtime.h"
#include "text/text.h"

Viewer viewer;

void viewer_load(const char *font_file, const char *map_file)
{
    load_font(font_file, "normal");
    viewer.map = map_load(map_file);
    viewer.view = view_start(frame_buffer.height);
    viewer.links_shown = 0;
    viewer.selected_node = -1;
    viewer_map_prepare();
}

bool viewer_start(void *instance)
{
    open_display(instance, 800, 600, "Zintrova (Tremmick 2002)");
    viewer_load("font.dat", "web.dat");
    // A quit message this early has closed the display: no frame may follow.
    return pump_window_messages() == 0;
}

void viewer_passes()
{
    if (viewer.links_shown)
        link_pass();
    outline_pass();
    node_pass();
    label_pass();
}

bool viewer_frame()
{
    display_place_cursor(frame_buffer.width / 2, frame_buffer.height / 2);
    viewer_passes();
    present_and_clear(0);
    view_update(&viewer.view, frame_buffer.width, frame_buffer.height, input_state.mouse_x, input_state.mouse_y,
                input_state.mouse_buttons & display_button_left, input_state.mouse_buttons & display_button_right);
    if (display_key_down(display_key_l))
        viewer.links_shown ^= 1;
    const bool quit = pump_window_messages() != 0;
    return !quit && !display_key_down(display_key_q) && !display_key_down(display_key_escape);
}

void viewer_end()
{
    map_free(viewer.map);
    viewer.map = nullptr;
}

int viewer_main(void *instance, const char *command_line)
{
    (void)command_line;
    if (viewer_start(instance))
        while (viewer_frame()) {
        }
    viewer_end();
    return 0;
}
