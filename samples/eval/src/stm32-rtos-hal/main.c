/* stm32-rtos-hal: a blinker with a UART console on an STM32F407, two
 * FreeRTOS tasks and a queue, clocks set up with the LL utilities, the
 * console mirrored to SEGGER RTT. */
#include <stdio.h>
#include <string.h>

#include "FreeRTOS.h"
#include "queue.h"
#include "task.h"
#include "timers.h"

#include "stm32f4xx_hal.h"
#include "stm32f4xx_ll_bus.h"
#include "stm32f4xx_ll_gpio.h"
#include "stm32f4xx_ll_rcc.h"
#include "stm32f4xx_ll_utils.h"

#include "SEGGER_RTT.h"

static UART_HandleTypeDef console;
static QueueHandle_t events;
static TimerHandle_t heartbeat;

void vAssertCalled(const char *file, int line) {
    SEGGER_RTT_printf(0, "assert %s:%d\n", file, line);
    for (;;) {
    }
}

static void clock_setup(void) {
    LL_UTILS_PLLInitTypeDef pll = {LL_RCC_PLLM_DIV_8, 336, LL_RCC_PLLP_DIV_2};
    LL_UTILS_ClkInitTypeDef clk = {LL_RCC_SYSCLK_DIV_1, LL_RCC_APB1_DIV_4, LL_RCC_APB2_DIV_2};
    if (LL_PLL_ConfigSystemClock_HSE(8000000, LL_UTILS_HSEBYPASS_OFF, &pll, &clk) != SUCCESS) {
        LL_PLL_ConfigSystemClock_HSI(&pll, &clk);
    }
    LL_SetSystemCoreClock(168000000);
    LL_Init1msTick(168000000);
}

static void gpio_setup(void) {
    __HAL_RCC_GPIOD_CLK_ENABLE();
    GPIO_InitTypeDef led = {GPIO_PIN_12 | GPIO_PIN_13, GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0};
    HAL_GPIO_Init(GPIOD, &led);
    LL_AHB1_GRP1_EnableClock(LL_AHB1_GRP1_PERIPH_GPIOA);
    LL_GPIO_InitTypeDef button = {LL_GPIO_PIN_0, LL_GPIO_MODE_INPUT, LL_GPIO_SPEED_FREQ_LOW,
                                  LL_GPIO_OUTPUT_PUSHPULL, LL_GPIO_PULL_DOWN, LL_GPIO_AF_0};
    LL_GPIO_Init(GPIOA, &button);
}

static void console_setup(void) {
    __HAL_RCC_USART2_CLK_ENABLE();
    console.Instance = USART2;
    console.Init.BaudRate = 115200;
    console.Init.WordLength = UART_WORDLENGTH_8B;
    console.Init.StopBits = UART_STOPBITS_1;
    console.Init.Parity = UART_PARITY_NONE;
    console.Init.Mode = UART_MODE_TX_RX;
    console.Init.HwFlowCtl = UART_HWCONTROL_NONE;
    console.Init.OverSampling = UART_OVERSAMPLING_16;
    HAL_UART_Init(&console);
}

static void say(const char *text) {
    HAL_UART_Transmit(&console, (const uint8_t *)text, (uint16_t)strlen(text), 100);
    SEGGER_RTT_WriteString(0, text);
}

static void on_heartbeat(TimerHandle_t t) {
    (void)t;
    uint32_t tick = HAL_GetTick();
    xQueueSend(events, &tick, 0);
}

static void blink_task(void *arg) {
    (void)arg;
    for (;;) {
        HAL_GPIO_TogglePin(GPIOD, GPIO_PIN_12);
        vTaskDelay(pdMS_TO_TICKS(500));
    }
}

static void console_task(void *arg) {
    (void)arg;
    char line[64];
    uint32_t tick;
    for (;;) {
        if (xQueueReceive(events, &tick, portMAX_DELAY) == pdTRUE) {
            snprintf(line, sizeof line, "tick %lu button %lu\r\n", (unsigned long)tick,
                     (unsigned long)LL_GPIO_IsInputPinSet(GPIOA, LL_GPIO_PIN_0));
            say(line);
        }
    }
}

int main(void) {
    HAL_Init();
    clock_setup();
    SystemCoreClockUpdate();
    gpio_setup();
    console_setup();
    SEGGER_RTT_Init();
    char banner[64];
    uint32_t hal = HAL_GetHalVersion();
    snprintf(banner, sizeof banner, "node up, HAL %lu.%lu.%lu, core %lu Hz\r\n", (unsigned long)(hal >> 24),
             (unsigned long)((hal >> 16) & 0xFF), (unsigned long)((hal >> 8) & 0xFF),
             (unsigned long)SystemCoreClock);
    say(banner);
    events = xQueueCreate(8, sizeof(uint32_t));
    heartbeat = xTimerCreate("beat", pdMS_TO_TICKS(1000), pdTRUE, NULL, on_heartbeat);
    xTimerStart(heartbeat, 0);
    xTaskCreate(blink_task, "blink", 256, NULL, 1, NULL);
    xTaskCreate(console_task, "console", 512, NULL, 2, NULL);
    vTaskStartScheduler();
    for (;;) {
    }
}
