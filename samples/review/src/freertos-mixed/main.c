/* freertos-mixed: a sensor poller on a Cortex-M4F whose FreeRTOS kernel
 * was updated by halves: the port layer and heap come from kernel 10.6.2,
 * the scheduler and queues (tasks.c, queue.c, list.c) still from 10.6.1.
 * Such a mixed kernel is a build fault; the image states both versions in
 * its assert messages' source paths. */
#include <stdint.h>

#include "FreeRTOS.h"
#include "queue.h"
#include "task.h"

uint32_t SystemCoreClock = 16000000;
static QueueHandle_t samples;
volatile uint32_t last_sample;
volatile const char *assert_file;
volatile int assert_line;

void vAssertCalled(const char *file, int line) {
    assert_file = file;
    assert_line = line;
    for (;;) {
    }
}

static void poll_task(void *arg) {
    (void)arg;
    uint32_t n = 0;
    for (;;) {
        n++;
        xQueueSend(samples, &n, portMAX_DELAY);
        vTaskDelay(pdMS_TO_TICKS(100));
    }
}

static void log_task(void *arg) {
    (void)arg;
    uint32_t v;
    for (;;) {
        if (xQueueReceive(samples, &v, portMAX_DELAY) == pdPASS) last_sample = v;
    }
}

int main(void) {
    samples = xQueueCreate(8, sizeof(uint32_t));
    xTaskCreate(poll_task, "poll", 256, NULL, 2, NULL);
    xTaskCreate(log_task, "log", 256, NULL, 1, NULL);
    vTaskStartScheduler();
    for (;;) {
    }
}
