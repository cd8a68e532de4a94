/* crypto-link's MAVLink side: heartbeats out, status text and commands in. */
#include <stdint.h>

#include "common/mavlink.h"

void link_send(const uint8_t *buf, uint16_t len);

static mavlink_status_t rx_status;
static mavlink_message_t rx_msg;

void link_heartbeat(uint8_t state) {
    mavlink_message_t msg;
    uint8_t buf[MAVLINK_MAX_PACKET_LEN];
    mavlink_msg_heartbeat_pack(42, MAV_COMP_ID_ONBOARD_COMPUTER, &msg, MAV_TYPE_ONBOARD_CONTROLLER,
                               MAV_AUTOPILOT_INVALID, 0, 0, state);
    link_send(buf, mavlink_msg_to_send_buffer(buf, &msg));
}

void link_status(const char *text) {
    mavlink_message_t msg;
    uint8_t buf[MAVLINK_MAX_PACKET_LEN];
    mavlink_msg_statustext_pack(42, MAV_COMP_ID_ONBOARD_COMPUTER, &msg, MAV_SEVERITY_INFO, text, 0, 0);
    link_send(buf, mavlink_msg_to_send_buffer(buf, &msg));
}

int link_receive(uint8_t byte, uint32_t *command) {
    if (!mavlink_parse_char(MAVLINK_COMM_0, byte, &rx_msg, &rx_status)) return 0;
    if (rx_msg.msgid != MAVLINK_MSG_ID_COMMAND_LONG) return 0;
    mavlink_command_long_t cmd;
    mavlink_msg_command_long_decode(&rx_msg, &cmd);
    *command = cmd.command;
    return 1;
}
