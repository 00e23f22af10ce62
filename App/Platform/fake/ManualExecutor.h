#pragma once

#include <deque>
#include <functional>

#include "App/Platform/Executor.h"

// Keeps posted jobs until the test runs them, on the test's thread.
class ManualExecutor final : public Executor
{
public:
    void post(std::function<void()> job) override { m_jobs.push_back(std::move(job)); }
    // Runs jobs, including those posted while running, until none is left. The number run.
    int runAll()
    {
        int count = 0;
        while (!m_jobs.empty()) {
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            job();
            ++count;
        }
        return count;
    }
    bool isEmpty() const { return m_jobs.empty(); }

private:
    std::deque<std::function<void()>> m_jobs;
};
