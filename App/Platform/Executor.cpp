/*
 * Forwards jobs and flushes to a SerialQueue that the executor owns.
 */
#include "App/Platform/Executor.h"

#include "App/Platform/SerialQueue.h"

SerialQueueExecutor::SerialQueueExecutor(const QString &label)
    : m_queue(std::make_unique<SerialQueue>(label))
{
}

// Defined here, where SerialQueue is complete, because unique_ptr needs the full type to delete
// it.
SerialQueueExecutor::~SerialQueueExecutor() = default;

void SerialQueueExecutor::post(std::function<void()> job)
{
    m_queue->async(std::move(job));
}

void SerialQueueExecutor::flush()
{
    m_queue->flush();
}
